#pragma once
// The frameless window shown in place of the main window while the
// application initialises and synchronises its data: the logo (the
// high-resolution one above device pixel ratio 1), a progress bar, a detail
// line and a message line, centred on the primary screen.
//
// setMessage shows the translated key (a ready text passes unchanged) and
// the detail text as given, and titles the window "<application>
// <version> - <message>". setProgress takes a fraction: a negative one makes
// the bar busy (maximum 0), any other sets the value to qRound(maximum *
// fraction) of 1000. setSyncProgress shows "SyncronizingLoadingString" with
// the percentage and the mebibytes written and needed, each counted as
// qRound(bytes / 1024 / 1024 + 0.5), and an empty detail. GUI thread only.

#include <QWidget>
#include <QtGlobal>

#include <memory>

class BenchmarkService;
class QString;

namespace Ui {
class SplashScreen;
}

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;

    // Kept for the owner; the splash screen itself does not use it.
    void setBenchmarkService(BenchmarkService* service);
    void setMessage(const QString& key, const QString& detail);
    void setProgress(double fraction);
    void setSyncProgress(float progress, qint64 bytesNeeded, qint64 bytesWritten);

private:
    std::unique_ptr<Ui::SplashScreen> ui;
    BenchmarkService* m_service = nullptr;
};
