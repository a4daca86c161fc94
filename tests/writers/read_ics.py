"""Reads an iCalendar file with Python's icalendar package and prints what a
calendar shows of each event as JSON: texts, start, end and stamp (UTC
times end in "Z"), organizer, attendees and the alarms' triggers in seconds.
The file is read with vobject too: each event gets the start vobject reads,
in the same form."""

import datetime
import json
import sys

import icalendar
import vobject


def time_text(value):
    if not isinstance(value, datetime.datetime):
        return value.strftime('%Y%m%d')
    text = value.strftime('%Y%m%dT%H%M%S')
    if value.tzinfo is not None:
        if value.utcoffset() != datetime.timedelta(0):
            return None
        text += 'Z'
    return text


def text(component, name):
    return str(component[name]) if name in component else None


def date_time(component, name):
    if name not in component:
        return None
    return time_text(component.decoded(name))


def main(path):
    with open(path, 'rb') as handle:
        data = handle.read()
    calendar = icalendar.Calendar.from_ical(data)
    events = []
    for event in calendar.walk('VEVENT'):
        attendees = event.get('ATTENDEE', [])
        if not isinstance(attendees, list):
            attendees = [attendees]
        events.append({
            'uid': text(event, 'UID'),
            'summary': text(event, 'SUMMARY'),
            'start': date_time(event, 'DTSTART'),
            'end': date_time(event, 'DTEND'),
            'stamp': date_time(event, 'DTSTAMP'),
            'description': text(event, 'DESCRIPTION'),
            'location': text(event, 'LOCATION'),
            'organizer': text(event, 'ORGANIZER'),
            'attendees': [str(attendee) for attendee in attendees],
            'alarms': [alarm.decoded('TRIGGER').total_seconds() for alarm in event.walk('VALARM')],
        })
    other = vobject.readOne(data.decode('utf-8'))
    for event, vevent in zip(events, other.contents.get('vevent', [])):
        start = vevent.contents.get('dtstart')
        event['vobject_start'] = time_text(start[0].value) if start else None
    if len(other.contents.get('vevent', [])) != len(events):
        sys.exit('vobject read another number of events')
    json.dump(events, sys.stdout)


main(sys.argv[1])
