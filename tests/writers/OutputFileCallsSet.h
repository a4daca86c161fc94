#pragma once

#include "writers/OutputFile.h"

// Puts in the calls the appenders make on their files while it lives.
class OutputFileCallsSet
{
public:
    explicit OutputFileCallsSet(const OutputFileCalls &calls) : m_before(SetOutputFileCalls(calls)) {}
    ~OutputFileCallsSet() { SetOutputFileCalls(m_before); }
    OutputFileCallsSet(const OutputFileCallsSet &) = delete;
    OutputFileCallsSet &operator=(const OutputFileCallsSet &) = delete;

private:
    OutputFileCalls m_before;
};
