# FindSgUtils2: sg3_utils' library (Debian package libsgutils2-dev), whose SCSI pass-through the
# Linux platform sends its commands through.
#
#   SgUtils2::SgUtils2   the imported library (its include folder is a system one, like every
#                        imported target's)
#   SgUtils2_FOUND, SGUTILS2_INCLUDE_DIR, SGUTILS2_LIBRARY
find_path(SGUTILS2_INCLUDE_DIR scsi/sg_pt.h)
find_library(SGUTILS2_LIBRARY sgutils2)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SgUtils2
  REQUIRED_VARS SGUTILS2_LIBRARY SGUTILS2_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "sg3_utils' library and its header scsi/sg_pt.h are needed for the Linux platform: install the Debian package libsgutils2-dev (scripts/setup.sh does)")
mark_as_advanced(SGUTILS2_INCLUDE_DIR SGUTILS2_LIBRARY)

if(SgUtils2_FOUND AND NOT TARGET SgUtils2::SgUtils2)
  add_library(SgUtils2::SgUtils2 UNKNOWN IMPORTED)
  set_target_properties(SgUtils2::SgUtils2 PROPERTIES
    IMPORTED_LOCATION "${SGUTILS2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SGUTILS2_INCLUDE_DIR}")
endif()
