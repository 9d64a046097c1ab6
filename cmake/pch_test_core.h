// Precompiled for the test programs: the project's common headers and
// GoogleTest, which alone takes as long to parse as a small test file.
#include "pch_core.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
