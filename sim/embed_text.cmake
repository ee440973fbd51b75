# Writes OUTPUT: a C++ source whose function FUNCTION returns the text of INPUT.
file(READ "${INPUT}" text)
string(FIND "${text}" ")EMBEDDED\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file.\n"
  "#include <string_view>\n"
  "namespace tarnwick::sim {\n"
  "std::string_view ${FUNCTION}() {\n"
  "  static constexpr char kText[] = R\"EMBEDDED(${text})EMBEDDED\";\n"
  "  return {kText, sizeof kText - 1};\n"
  "}\n"
  "}  // namespace tarnwick::sim\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
