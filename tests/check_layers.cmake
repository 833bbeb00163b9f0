# Checks that no file reaches into a layer above its own: run with -DROOT=<source folder>.
# The linker keeps the layers' code apart; this keeps their headers apart too.
set(widgets "#include <(QApplication|QWidget|QLabel|QPushButton|QLineEdit|QDialog|QMessageBox|QTreeWidget|QtWidgets)")
set(rules
  "service|\"(app|rules|desktop|window|account)/|ui_[a-zA-Z0-9]+\\.h|${widgets}"
  "app/rules|\"(desktop|window|account)/|ui_[a-zA-Z0-9]+\\.h|${widgets}"
  "app/desktop|\"(window|account|rules)/|mainwindow\\.h|ui_[a-zA-Z0-9]+\\.h"
  "app/account|\"window/|mainwindow\\.h|ui_mainwindow\\.h"
)
set(failures "")
foreach(rule IN LISTS rules)
  string(FIND "${rule}" "|" bar)
  string(SUBSTRING "${rule}" 0 ${bar} folder)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${rule}" ${from} -1 forbidden)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      if(line MATCHES "${forbidden}")
        string(APPEND failures "  ${file}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Files that include a layer above their own:\n${failures}")
endif()
message(STATUS "Every layer includes only itself and the layers below it.")
