# The warning set of our code, carried by one interface target that every
# library and program of the tree links (zembrik_link_warnings below, called
# once the whole tree is defined). g++ adds -Wshadow and -Wconversion; clang's
# -Wconversion also counts every signed/unsigned mix, which the tree does not
# hold itself to.
add_library(zembrik_warnings INTERFACE)
target_compile_options(zembrik_warnings INTERFACE
  -Wall -Wextra
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow>
  $<$<CXX_COMPILER_ID:GNU>:-Wconversion>
  $<$<BOOL:${ZEMBRIK_WERROR}>:-Werror>)

# Links zembrik_warnings into every library and program defined in `directory`
# and the folders beneath it, so that a new target cannot be left without it.
function(zembrik_link_warnings directory)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE zembrik_warnings)
    endif()
  endforeach()
  get_property(folders DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    zembrik_link_warnings("${folder}")
  endforeach()
endfunction()
