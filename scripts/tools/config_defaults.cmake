# Writes OUT, a C++ source that holds the text of IN (data/config.json) as the program's own
# settings (config_defaults.h). Run by the build whenever data/config.json changes.
file(READ "${IN}" text)
string(FIND "${text}" ")zv_settings\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the text that ends the string it is built into")
endif()
file(WRITE "${OUT}.tmp"
  "// Built from data/config.json by scripts/tools/config_defaults.cmake: not edited by hand.\n"
  "#include \"scripts/tools/config_defaults.h\"\n\n"
  "const char* zv::shipped_config_text() {\n"
  "    return R\"zv_settings(${text})zv_settings\";\n"
  "}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
