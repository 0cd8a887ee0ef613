// The main of a Qt Test program: the isolated test environment, an application that stays up
// with no window open, then the test object's functions (or those named on the command line).
#pragma once

#include "config/product.h"
#include "support/test_env.h"

#include <QApplication>
#include <QTest>

#define ZEPH_QT_TEST_MAIN(TestObject)                     \
    int main(int argc, char** argv)                       \
    {                                                     \
        zeph::configurePlatform();                        \
        zeph::test::isolateProcessEnvironment();          \
        QApplication app(argc, argv);                     \
        app.setQuitOnLastWindowClosed(false);             \
        TestObject test;                                  \
        return QTest::qExec(&test, argc, argv);           \
    }
