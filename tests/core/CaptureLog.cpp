/*
 * Wraps googletest's stderr capture, which allows one at a time; the destructor ends an unread
 * one.
 */
#include "CaptureLog.h"

#include <gtest/gtest.h>

CaptureLog::CaptureLog() {
    testing::internal::CaptureStderr();
}

CaptureLog::~CaptureLog() {
    text();
}

std::string CaptureLog::text() {
    if (capturing) {
        captured = testing::internal::GetCapturedStderr();
        capturing = false;
    }
    return captured;
}
