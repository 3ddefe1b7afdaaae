# Packs the data the server carries into a ustar archive: GTAInterface/ with its folder name, the
# files of data/ at the archive's root. Run with -DSOURCE_DIR=... -DOUTPUT=...
set(MEMBERS)
if(EXISTS ${SOURCE_DIR}/GTAInterface)
    file(GLOB_RECURSE interface_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/GTAInterface/*)
    list(SORT interface_files)
    list(APPEND MEMBERS -C ${SOURCE_DIR} ${interface_files})
endif()
file(GLOB_RECURSE data_files RELATIVE ${SOURCE_DIR}/data ${SOURCE_DIR}/data/*)
list(SORT data_files)
list(APPEND MEMBERS -C ${SOURCE_DIR}/data ${data_files})

execute_process(
    COMMAND tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 -cf ${OUTPUT} ${MEMBERS}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "packing the embedded archive failed")
endif()
