if(TARGET platform_web)
  zentor_bench(bench_job_turns SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/job_turns.cpp LIBS platform_web)
endif()
