if(TARGET webapp AND TARGET platform_web)
  zentor_bench(bench_report_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_http.cpp LIBS webapp platform_web PkgConfig::HTTPLIB)
endif()
