# Runs at install time: the polkit action names the program by the path it is installed to,
# and only now is the prefix known (cpack installs under /usr, `cmake --install` under its own).
file(READ "${LPTPANEL_POLICY_TEMPLATE}" policy)
string(REPLACE "@LPTPANEL_PROGRAM@" "${CMAKE_INSTALL_PREFIX}/${LPTPANEL_BINDIR}/lptpanel" policy
       "${policy}")
file(WRITE "${LPTPANEL_POLICY_STAGE}/org.lptpanel.lptpanel.policy" "${policy}")
file(INSTALL "${LPTPANEL_POLICY_STAGE}/org.lptpanel.lptpanel.policy"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${LPTPANEL_DATADIR}/polkit-1/actions")
