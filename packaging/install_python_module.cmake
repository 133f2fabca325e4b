# Runs at install time, when the prefix is known: Debian's python3 finds the modules of packages
# (prefix /usr) in lib/python3/dist-packages, and those installed under any other prefix, such
# as /usr/local, in lib/python3.X/dist-packages. LPTPANEL_PYTHON_DIR, when set, is used instead.
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT LPTPANEL_PYTHON_DIR STREQUAL "")
    set(directory "${LPTPANEL_PYTHON_DIR}")
elseif(prefix STREQUAL "/usr" OR LPTPANEL_PYTHON_VERSION STREQUAL "")
    set(directory lib/python3/dist-packages)
else()
    set(directory lib/python${LPTPANEL_PYTHON_VERSION}/dist-packages)
endif()
if(NOT IS_ABSOLUTE "${directory}")
    set(directory "${prefix}/${directory}")
endif()
file(INSTALL "${LPTPANEL_PYTHON_MODULE}" DESTINATION "${directory}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
