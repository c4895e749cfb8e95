# The fuzz targets, one line each:
#   qcl_fuzz_target(<name> <source in fuzz/> <component>...)
# The components are the parser libraries that clang/CMakeLists.txt defines.
# The committed seed corpus is corpus/<name>/.
qcl_fuzz_target(json json_fuzz.cpp fuzz_zorun_core)
qcl_fuzz_target(png png_fuzz.cpp fuzz_qx_png)
qcl_fuzz_target(schemas schemas_fuzz.cpp fuzz_testfw_schemas)
qcl_fuzz_target(device_info device_info_fuzz.cpp fuzz_sysinfo)
qcl_fuzz_target(manifest manifest_fuzz.cpp fuzz_syncdir_manifest)
qcl_fuzz_target(localization localization_fuzz.cpp fuzz_presentation_localization)
qcl_fuzz_target(theora theora_fuzz.cpp fuzz_rhx_theora)
qcl_fuzz_target(keytree keytree_fuzz.cpp fuzz_rhx_keytree)
qcl_fuzz_target(lod lod_fuzz.cpp fuzz_rhx_keytree)
qcl_fuzz_target(haar_cascade haar_cascade_fuzz.cpp fuzz_facefinder_cascade)
qcl_fuzz_target(scene_script scene_script_fuzz.cpp fuzz_videofilter_script)
qcl_fuzz_target(image image_fuzz.cpp fuzz_rhx_images)
qcl_fuzz_target(scene_settings scene_settings_fuzz.cpp fuzz_rhx_scene_xml)
qcl_fuzz_target(material_config material_config_fuzz.cpp fuzz_rhx_material)
