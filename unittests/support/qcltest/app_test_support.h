#pragma once
// Shared helpers of the application-core tests: the QCoreApplication that
// the configuration needs (with the organisation and application names that
// the program's start-up gives Qt), and per-test standard folders.

#include "ServiceLayer/config/ApplicationConfig.h"

#include <sysinf/collect/linux_collector.h>
#include <platform/sysinfo/linux_records.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace apptest {

// The process-wide QCoreApplication, created on first use and named like the
// application.
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "app_core_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = nullptr;
    if (!app) {
        app = new QCoreApplication(argc, argv);
        ApplicationConfig identity;
        QCoreApplication::setOrganizationName(QString::fromStdString(identity.organizationName()));
        QCoreApplication::setOrganizationDomain(QString::fromStdString(identity.organizationDomain()));
        QCoreApplication::setApplicationName(QString::fromStdString(identity.applicationName()));
        QCoreApplication::setApplicationVersion(QString::fromStdString(identity.applicationVersion()));
    }
    return *app;
}

// Points Qt's writable data and cache locations into a fresh temporary
// folder for the lifetime of the object.
class StandardFolders {
public:
    StandardFolders() : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME"))
    {
        application();
        qputenv("XDG_DATA_HOME", (m_root.path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (m_root.path() + "/cache").toUtf8());
    }
    ~StandardFolders()
    {
        restore("XDG_DATA_HOME", m_oldData);
        restore("XDG_CACHE_HOME", m_oldCache);
    }
    StandardFolders(const StandardFolders&) = delete;
    StandardFolders& operator=(const StandardFolders&) = delete;

    std::string root() const { return m_root.path().toStdString(); }
    // Where Qt puts this application's files below the two locations.
    std::string dataLocation() const { return root() + "/data/" + appFolder(); }
    std::string cacheLocation() const { return root() + "/cache/" + appFolder(); }

private:
    static std::string appFolder()
    {
        return (QCoreApplication::organizationName() + "/" + QCoreApplication::applicationName())
            .toStdString();
    }
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir m_root;
    QByteArray m_oldData;
    QByteArray m_oldCache;
};

// A machine without monitors whose records come from RecordsT; OpenCL is
// not probed.
template <typename RecordsT> class ScriptedMachine {
public:
    sysinf::CollectorSources sources(bool openGL) const
    {
        sysinf::CollectorSources s;
        s.records = &m_records;
        s.monitors = &m_monitors;
        s.openGL = openGL;
        s.openCL = false;
        return s;
    }

private:
    class Monitors : public platform::MonitorSource {
    public:
        std::vector<platform::MonitorInfo> monitors() const override { return {}; }
    };
    RecordsT m_records;
    Monitors m_monitors;
};

// A record source that cannot run at all (the collection then stops early
// with "wmi" = "ERROR").
class UnavailableRecords : public platform::RecordSource {
public:
    int32_t open() const override { return -5; }
    int32_t query(const std::string&, std::vector<platform::Record>&) const override { return -5; }
};

// Records that all answer empty, except a computer-system record with an
// empty model: the collection runs through and leaves an empty device name.
class NamelessRecords : public platform::RecordSource {
public:
    int32_t open() const override { return 0; }
    int32_t query(const std::string& recordClass, std::vector<platform::Record>& out) const override
    {
        out.clear();
        if (recordClass == platform::record_class::kComputerSystem) {
            platform::Record system;
            system.setText("Model", "");
            out.push_back(system);
        }
        return 0;
    }
};

using UnavailableMachine = ScriptedMachine<UnavailableRecords>;
using NamelessMachine = ScriptedMachine<NamelessRecords>;

} // namespace apptest
