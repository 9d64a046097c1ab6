// Precompiled for the libraries and tests with windows (see pch_core.h).
#include "pch_core.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWidget>
