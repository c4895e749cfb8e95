/*
 * Gives the OpenCL probe tests one shared description of the keys a store may hold under "api/cl".
 * A table maps device leaf names to the names of their stored types, and the set of leaves
 * required of a device is derived from it by removing the optional ones. The key check walks a
 * store and compares each value's type with the tables, while the last helper gathers the leaves
 * one device really has, so that a test can hold them against the required set.
 */
#pragma once
// What every OpenCL key written by the probe must look like: built from
// table texts only, and stored under the type its leaf calls for.

#include <sysinf/keys.h>
#include <sysinf/properties.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace opencl_expectations {

inline const std::map<std::string, std::string>& deviceLeafTypes()
{
    // The lambda runs on the first call only; later calls return the same map, so looking up
    // leaves in a loop costs no rebuilding.
    static const std::map<std::string, std::string> types = [] {
        std::map<std::string, std::string> t;
        for (const char* leaf :
             {"extensions", "name", "profile", "vendor", "version", "driver_version", "opencl_c_version",
              "max_work_item_sizes", "execution_capabilities", "global_mem_cache_type", "local_mem_type",
              "queue_properties", "single_fp_config", "type", "double_fp_config", "half_fp_config"})
            t[leaf] = "string";
        for (const char* leaf : {"compiler_available", "endian_little", "error_correction_support",
                                 "host_unified_memory", "image_support"})
            t[leaf] = "bool";
        for (const char* leaf : {"global_mem_cache_size", "global_mem_size", "local_mem_size",
                                 "max_constant_buffer_size", "max_mem_alloc_size"})
            t[leaf] = "long";
        for (const char* leaf :
             {"address_bits", "global_mem_cacheline_size", "image2d_max_height", "image2d_max_width",
              "image3d_max_depth", "image3d_max_height", "image3d_max_width", "max_clock_frequency",
              "max_compute_units", "max_constant_args", "max_parameter_size", "max_read_image_args",
              "max_samplers", "max_work_group_size", "max_work_item_dimensions", "max_write_image_args",
              "mem_base_addr_align", "min_data_type_align_size", "profiling_timer_resolution"})
            t[leaf] = "int";
        // Seven kinds give fourteen leaves: "half" adds native_vector_width_half and
        // preferred_vector_width_half.
        for (const char* kind : {"char", "double", "float", "half", "int", "long", "short"}) {
            t[std::string("native_vector_width_") + kind] = "int";
            t[std::string("preferred_vector_width_") + kind] = "int";
        }
        return t;
    }();
    return types;
}

// The leaves every device gets whatever its answers (the gated and the
// enumeration leaves excepted).
inline std::set<std::string> unconditionalDeviceLeaves()
{
    std::set<std::string> leaves;
    // Starting from the whole table means that a leaf added there is demanded of every device
    // unless it is also erased below.
    for (const auto& entry : deviceLeafTypes())
        leaves.insert(entry.first);
    for (const char* optional : {"max_work_item_sizes", "global_mem_cache_type", "local_mem_type",
                                 "double_fp_config", "half_fp_config"})
        leaves.erase(optional);
    return leaves;
}

// Checks every key of the store under "api/cl": its path is made of table
// texts, and its type is the one the key table gives.
inline void expectTableKeysAndTypes(const sysinf::Properties& store)
{
    const std::map<std::string, std::string> totals = {{"api/cl/available", "string"},
                                                       {"api/cl/platform_count", "int"},
                                                       {"api/cl/overall_device_count", "int"}};
    const std::map<std::string, std::string> platformLeaves = {
        {"name", "string"},    {"vendor", "string"},     {"profile", "string"},
        {"version", "string"}, {"extensions", "string"}, {"device_count", "int"}};
    for (auto it = store.iterate("api/cl"); !it.atEnd(); it.next()) {
        const std::string& key = it.key();
        SCOPED_TRACE(key);
        EXPECT_TRUE(sysinf::keys::isTableKey(key));
        // For a leaf missing from the tables this becomes a text that is no type name, so the
        // comparison at the end of the loop fails and its message says which table lacks the leaf.
        std::string expected;
        // Totals are matched by their whole key first. Otherwise the path decides:
        // "api/cl/platforms/0/devices/1/name" has the leaf "name" and contains "/devices/", so the
        // device table applies; without that part the platform table does.
        const auto total = totals.find(key);
        const std::string leaf = key.substr(key.rfind('/') + 1);
        if (total != totals.end())
            expected = total->second;
        else if (key.find("/devices/") != std::string::npos)
            expected = deviceLeafTypes().count(leaf) ? deviceLeafTypes().at(leaf) : "unknown device leaf";
        else
            expected = platformLeaves.count(leaf) ? platformLeaves.at(leaf) : "unknown platform leaf";
        EXPECT_EQ(it.value().type(), expected);
    }
}

inline std::set<std::string> deviceLeaves(const sysinf::Properties& store, int platform, int device)
{
    std::set<std::string> leaves;
    // The closing slash keeps device 1 from also collecting the keys of device 10.
    const std::string prefix =
        "api/cl/platforms/" + std::to_string(platform) + "/devices/" + std::to_string(device) + "/";
    for (auto it = store.iterate(prefix); !it.atEnd(); it.next())
        leaves.insert(it.key().substr(prefix.size()));
    return leaves;
}

} // namespace opencl_expectations
