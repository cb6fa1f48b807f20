// The framework error a call raises, for tests that compare its status and message.
#pragma once

#include <gtest/gtest.h>

#include "qor/qor_result.h"

template <typename Call>
QorResult RaisedBy(Call&& call) {
    try {
        call();
    } catch (const QorResult& error) {
        return error;
    }
    ADD_FAILURE() << "no error raised";
    return QorResult();
}
