// Precompiled for the test programs with windows (see pch_test_core.h).
#include "pch_gui.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
