"""Reads an MBOX file with Python's mailbox and email packages (policy
default) and prints what a mail reader would show of each message as JSON:
header values, the first body text, the attachments with their bytes, and
the part each "cid:" reference of an HTML body finds by its Content-ID."""

import base64
import email.parser
import email.policy
import json
import mailbox
import re
import sys


def parse(handle):
    return email.parser.BytesParser(policy=email.policy.default).parse(handle)


def first_text(message):
    if message.get_content_maintype() == "multipart":
        for part in message.iter_parts():
            if part.is_attachment():
                continue
            found = first_text(part)
            if found is not None:
                return found
        return None
    if message.get_content_maintype() == "text" and not message.is_attachment():
        return {"type": message.get_content_type(), "text": message.get_content()}
    return None


def header(message, name):
    value = message[name]
    return None if value is None else str(value)


def inline_parts(message):
    found = []
    for part in message.walk():
        if part.get_content_type() != "text/html":
            continue
        for cid in re.findall(r'cid:([^"\'\s>)]+)', part.get_content()):
            entry = {"cid": cid, "type": None}
            for other in message.walk():
                if other["content-id"] is not None and str(other["content-id"]).strip() == "<" + cid + ">":
                    entry = {"cid": cid, "type": other.get_content_type(),
                             "data": base64.b64encode(other.get_payload(decode=True) or b"").decode()}
                    break
            found.append(entry)
    return found


def describe(message):
    defects = [type(d).__name__ for d in message.defects]
    for name in message.keys():
        defects += [name + ":" + type(d).__name__ for d in getattr(message[name], "defects", [])]
    out = {name: header(message, name) for name in ("from", "to", "cc", "bcc", "subject")}
    date = message["date"]
    out["date"] = None if date is None or date.datetime is None else date.datetime.isoformat()
    out["body"] = first_text(message)
    out["defects"] = defects
    attachments = []
    if message.get_content_maintype() == "multipart":
        for part in message.iter_parts():
            if not part.is_attachment():
                continue
            entry = {"name": part.get_filename(), "type": part.get_content_type()}
            if part.get_content_type() == "message/rfc822":
                entry["message"] = describe(part.get_content())
            else:
                entry["data"] = base64.b64encode(part.get_payload(decode=True) or b"").decode()
            attachments.append(entry)
    out["attachments"] = attachments
    out["inline"] = inline_parts(message)
    return out


box = mailbox.mbox(sys.argv[1], factory=parse, create=False)
print(json.dumps([describe(m) for m in box], ensure_ascii=False))
