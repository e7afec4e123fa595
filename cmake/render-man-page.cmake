# Renders the mdoc page SOURCE as a self-contained HTML document OUTPUT.
execute_process(COMMAND ${MANDOC} -Thtml ${SOURCE} OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
