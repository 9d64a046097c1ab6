#pragma once
// A tab's content that shows what the tab holds (a book's name, a library
// location) in the middle of the area, for documents whose own view is not
// made yet.
#include "app/ITabDocViewController.h"

#include <QLabel>
#include <QPointer>

class CTabInfoView : public QLabel, public ITabDocViewController {
    Q_OBJECT
public:
    explicit CTabInfoView(const QString& text, QWidget* parent = nullptr);

    QWidget* view() override { return this; }
    QWidget* docMainView() override { return this; }
    void toggleDocSidebarShowing(bool animate) override {}
    QWidget* baseView() override { return m_baseView; }
    void setBaseView(QWidget* view) override { m_baseView = view; }

private:
    QPointer<QWidget> m_baseView;
};
