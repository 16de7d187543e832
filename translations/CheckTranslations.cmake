# Fails when a message of the sources has no Traditional Chinese: rescans the sources listed in
# SOURCES_LIST into a copy of TS, as update_translations would, and lists every message that
# the copy then holds unfinished.
file(COPY_FILE ${TS} ${COPY})
execute_process(COMMAND ${LUPDATE} -silent -locations none -no-obsolete -I ${INCLUDE_ROOT}
                        @${SOURCES_LIST} -ts ${COPY}
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "lupdate failed on ${COPY}")
endif()
file(READ ${COPY} translations)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\""
       unfinished "${translations}")
if(unfinished)
    list(TRANSFORM unfinished REPLACE "<source>([^<]*)</source>.*" "\\1")
    list(JOIN unfinished "\n  " listed)
    message(FATAL_ERROR "Messages without a translation in ${TS} (run the update_translations "
                        "target and translate them):\n  ${listed}")
endif()
