if(TARGET webapp AND TARGET report_pdf AND TARGET report_engine)
  zentor_bench(bench_text_drawing SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_drawing.cpp LIBS webapp report_pdf report_engine)
endif()
