# cmake -DPROGRAM=... -DEXPECTED_HEX=... -DWORK_DIR=... [-DEMULATOR=...] -P output_bytes.cmake
include("${CMAKE_CURRENT_LIST_DIR}/check_output.cmake")
check_output("${PROGRAM}")
