#pragma once

#include "tests/support/RaisedError.h"

using orvix::test::raisedError;
