# Puts an .ico file into an executable as its icon resource `id`: on Windows
# an icon group compiled by the resource compiler (language 1033, English -
# United States); elsewhere a table compiled into the program that the
# platform's icon loader reads the same way, by identifier.
function(pelora_add_icon_resource target ico id)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_icon_resource)
  if(WIN32)
    file(TO_CMAKE_PATH "${ico}" ico_path)
    file(WRITE ${out_dir}/icon.rc.in
      "LANGUAGE 9, 1\n${id} ICON \"${ico_path}\"\n")
    configure_file(${out_dir}/icon.rc.in ${out_dir}/icon.rc COPYONLY)
    set_source_files_properties(${out_dir}/icon.rc PROPERTIES OBJECT_DEPENDS ${ico})
    target_sources(${target} PRIVATE ${out_dir}/icon.rc)
  else()
    set(source ${out_dir}/icon_resource.cpp)
    add_custom_command(
      OUTPUT ${source}
      COMMAND ${CMAKE_COMMAND} -DICO=${ico} -DID=${id} -DOUTPUT=${source}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_icon_resource.cmake
      DEPENDS ${ico} ${PROJECT_SOURCE_DIR}/cmake/embed_icon_resource.cmake
      COMMENT "Embedding ${ico} as icon resource ${id}"
      VERBATIM)
    target_sources(${target} PRIVATE ${source})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()
