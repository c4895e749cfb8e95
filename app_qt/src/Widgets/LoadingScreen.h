#pragma once
// The screen shown while a test is being prepared: the test's picture over
// the whole area ("<image folder>/<test id>_loading.png", stretched; black
// until a test is set) and a white band at two thirds of the free height
// with the translated test name, "<application> is loading" ("IsLoading"),
// for the "_off" variant a description ("TestLoading" naming the translated
// test; empty for every other postfix), and a thin progress bar.
//
// setStopping makes it the screen of a test that is stopping: black behind
// the band, the translated test name, "Stopping" ("IsStopping") in place of
// the loading line, no description and a busy bar.
//
// setProgress(-1) makes the bar a busy indicator (range 0..0); any other
// value is a fraction: the maximum becomes 100 when it was 0, and the value
// qRound(fraction * maximum). GUI thread only. The image folder and the
// application's name come from the caller (the application's configuration).

#include <tfw/listrecords.h>

#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class LoadingScreen;
}

class LoadingScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget* parent = nullptr);
    ~LoadingScreen() override;

    void setTest(const tfw::TestItem& item, const std::string& imagePath, const std::string& applicationName);
    void setStopping(const tfw::TestItem& item);
    void setProgress(float progress);

private:
    std::unique_ptr<Ui::LoadingScreen> ui;
};
