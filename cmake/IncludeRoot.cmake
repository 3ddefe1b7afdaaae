# Gives a library one include root that holds only its own folder, under the folder's own name: its
# headers are included as <Folder/Header.h>, and code sees the headers of the libraries it links
# and of no others. (A name that differs from the folder's, even in case only, draws clang's
# non-portable path warning.)
function(vorn_include_root target name)
    set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
