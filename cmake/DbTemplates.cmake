# Makes the structure templates of the databases a new workplace gets
# (data/intf/dbtemplateintf.h): the program starts once on a new workplace
# of its own, as the start-up benchmark runs it, and its structure update
# saves each database right after it has made all of its tables.
#   cmake -DPROGRAM=<bin/decldesk> -DOUT=<bin/db3/templates> -DWORK=<folder> -P DbTemplates.cmake
file(REMOVE_RECURSE "${OUT}" "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/tmpdir")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
    HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/xdg_config_home XDG_DATA_HOME=${WORK}/xdg_data_home
    XDG_CACHE_HOME=${WORK}/xdg_cache_home TMPDIR=${WORK}/tmpdir XDG_RUNTIME_DIR=${WORK}
    QT_QPA_PLATFORM=offscreen DECLDESK_QUIT_WHEN_IDLE=1 DECLDESK_MAKE_STRUCTURE_TEMPLATES=${OUT}
    --unset=ZRN_WORDDIR
    "${PROGRAM}" -exec --nocef
  RESULT_VARIABLE rc
  OUTPUT_QUIET
  ERROR_VARIABLE log
  TIMEOUT 120)
file(GLOB made "${OUT}/*.db3")
if(NOT rc EQUAL 0 OR NOT made)
  file(REMOVE_RECURSE "${OUT}")
  message(FATAL_ERROR "the program's first start made no structure templates (exit ${rc}):\n${log}")
endif()
file(REMOVE_RECURSE "${WORK}")
