#pragma once
// The system-information gateway: one call collects the complete store of the
// machine for one start of the application — the Linux collection, a repaired
// empty device name, the OpenCL device configurations, and the application's
// identity and edition from the configuration. The store is shown on the
// information page and sent to the result service.

#include "Common/SystemInfoGateway.h"

#include <sysinf/collect/linux_collector.h>
#include <sysinf/properties.h>

class ApplicationConfig;

class ConcreteSystemInfoGateway : public SystemInfoGateway {
public:
    // Collects from the running machine. The configuration is not owned.
    explicit ConcreteSystemInfoGateway(ApplicationConfig* config);
    // Collects from the given sources (which must outlive the gateway).
    ConcreteSystemInfoGateway(ApplicationConfig* config, const sysinf::CollectorSources& sources);
    ~ConcreteSystemInfoGateway() override;

    // Collects anew on every call. Logs nothing; a failed query shows only as
    // missing keys or as "wmi" = "ERROR" from the collection.
    sysinf::Properties collect() override;
    std::vector<tfw::Configuration> openCLConfigurations() override;

private:
    ApplicationConfig* m_config;
    bool m_ownSources;
    sysinf::CollectorSources m_sources;
    std::vector<tfw::Configuration> m_configurations;
};
