# Included by the framework's own build right after its project() call (through
# CMAKE_PROJECT_CppMicroServices_INCLUDE). With system Boost that build links a
# target boost::boost, which Boost's package config does not define.
find_package(Boost 1.74 REQUIRED)
if(NOT TARGET boost::boost)
  add_library(boost::boost INTERFACE IMPORTED)
  target_link_libraries(boost::boost INTERFACE Boost::headers)
endif()
