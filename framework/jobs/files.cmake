# files of framework/jobs/
list(APPEND FRAMEWORK_SOURCES
  jobs/jobintf.h
  jobs/busyintf.h
  jobs/asynccalls_tools.h jobs/asynccalls_tools.cpp
  jobs/busywindow.h jobs/busywindow.cpp
  jobs/zrn_log.h jobs/zrn_log.cpp
  jobs/logpaths_p.h)
list(APPEND FRAMEWORK_TESTS
  tests/jobs_test.cpp
  tests/log_test.cpp)
