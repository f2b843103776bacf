# Benchmarks (bench/); include() this file from the top CMakeLists.txt after the
# updater's libraries and tests are defined.
if(UPDATER_TESTS AND TARGET test_support AND EXISTS ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt
   AND NOT TARGET bench_inproc)
  include(${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
endif()
