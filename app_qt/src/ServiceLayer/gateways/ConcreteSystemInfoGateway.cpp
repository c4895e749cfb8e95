/*
 * Builds one property store per collect call: the collector writes the machine's keys first, then
 * a fallback device name, the OpenCL list and the application's own entries are laid over them.
 * The order matters because the name check and the OpenCL detection work on what the collector has
 * written. collect also keeps the detected configurations in a member, which openCLConfigurations
 * hands out without detecting again, so that list is empty until collect has run.
 */
#include "ServiceLayer/gateways/ConcreteSystemInfoGateway.h"

#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/config/ConfigurationDetection.h"

#include <sysinf/keys.h>

#include <QLocale>

#include <string>
#include <vector>

// m_sources stays default-built here; collect does not pass it on while m_ownSources is true.
ConcreteSystemInfoGateway::ConcreteSystemInfoGateway(ApplicationConfig* config)
    : m_config(config), m_ownSources(true)
{
}

ConcreteSystemInfoGateway::ConcreteSystemInfoGateway(ApplicationConfig* config,
                                                     const sysinf::CollectorSources& sources)
    : m_config(config), m_ownSources(false), m_sources(sources)
{
}

ConcreteSystemInfoGateway::~ConcreteSystemInfoGateway() = default;

sysinf::Properties ConcreteSystemInfoGateway::collect()
{
    namespace keys = sysinf::keys;

    sysinf::Properties store;
    if (m_ownSources) {
        sysinf::LinuxCollector collector(&store);
        collector.collect();
    } else {
        sysinf::LinuxCollector collector(&store, m_sources);
        collector.collect();
    }

    // A machine without a readable model name is still told apart by its
    // renderer. The third part is the bare "name" value, which the
    // collection does not write (processor names live below cpu/<i>/), so it
    // is normally empty.
    if (store.getString(keys::device::name, "").empty())
        store.setString(keys::device::name, "#" + store.getString(keys::gl::renderer, "") + "#" +
                                                store.getString(keys::cpu::name, ""));

    // Replaces the list kept from an earlier call, so it matches the store returned last.
    m_configurations = ConfigurationDetection::openCLConfigurations(store);
    const std::vector<tfw::Configuration>& configurations = m_configurations;
    // The count tells a reader where the numbered entries end: with two configurations it is 2 and
    // the entries sit under 0 and 1.
    store.setLong(keys::cl::root + "/" + keys::cl::configurationCount,
                  static_cast<int64_t>(configurations.size()));
    for (size_t i = 0; i < configurations.size(); ++i) {
        const std::string prefix =
            keys::cl::root + "/" + keys::cl::configurations + "/" + std::to_string(i) + "/";
        store.setString(prefix + keys::cl::configurationName, configurations[i].name());
        store.setString(prefix + keys::cl::configurationType, configurations[i].type());
    }

    store.setBool(keys::corporate::isCorporate, m_config->isCorporate());
    store.setString(keys::appinfo::storeName, m_config->storeName());
    store.setString(keys::appinfo::installerName, m_config->storeName());
    store.setString(keys::appinfo::packageName, m_config->bundleId());
    store.setString(keys::appinfo::benchmarkId, m_config->applicationId());
    store.setString(keys::appinfo::version, m_config->applicationVersion());
    store.setString(keys::appinfo::platform, m_config->platform());
    // The system's locale as language and territory, for example "de_DE", not the default locale
    // set inside the application.
    store.setString(keys::appinfo::locale, QLocale::system().name().toStdString());
    return store;
}

std::vector<tfw::Configuration> ConcreteSystemInfoGateway::openCLConfigurations()
{
    return m_configurations;
}
