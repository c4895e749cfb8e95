#pragma once
// Makes the store a Qt meta-type, so that queued signals carry it by value
// under the name "sysinf::Properties".

#include <sysinf/properties.h>

#include <QMetaType>

Q_DECLARE_METATYPE(sysinf::Properties)

namespace sysinf {

// Registers the store under "sysinf::Properties"; returns the type id.
inline int registerPropertiesMetaType()
{
    return qRegisterMetaType<sysinf::Properties>("sysinf::Properties");
}

} // namespace sysinf
