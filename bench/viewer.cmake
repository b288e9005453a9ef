if(TARGET webapp AND TARGET report_script AND TARGET report_engine)
  zentor_bench(bench_viewer SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer.cpp LIBS webapp report_script report_engine)
  target_compile_definitions(bench_viewer PRIVATE
    ZENTOR_SIZING_PREPARED="${CMAKE_SOURCE_DIR}/tests/report/pdf/fuzz/PreparedToPDF/seed-sizing-prepared.fp3")
endif()
