# What ships beside the programs: man pages, the systemd units, alerting rules, the programs'
# hardening and libraries, and the whole Prometheus path from each unit's command to a Grafana
# panel's query.
# Tools that are missing skip (status 77).
set(shipping_checks ${CMAKE_CURRENT_SOURCE_DIR}/shipping_checks.sh)

if(VOLTRIM_MAN)
  add_test(NAME ship_man_pages COMMAND ${shipping_checks} man ${PROJECT_SOURCE_DIR}
                                       ${PROJECT_BINARY_DIR}/man)
  set_tests_properties(ship_man_pages PROPERTIES SKIP_RETURN_CODE 77)
endif()
add_test(NAME ship_install COMMAND ${shipping_checks} install ${PROJECT_SOURCE_DIR}
                                    ${PROJECT_BINARY_DIR} ${VOLTRIM_NET_DIR})
add_test(NAME ship_program_libraries COMMAND ${shipping_checks} libraries ${PROJECT_SOURCE_DIR}
                                              ${PROJECT_BINARY_DIR})
add_test(NAME ship_systemd_units COMMAND ${shipping_checks} units ${PROJECT_SOURCE_DIR}
                                          ${PROJECT_BINARY_DIR})
add_test(NAME ship_prometheus_rules COMMAND ${shipping_checks} rules ${PROJECT_SOURCE_DIR})
if(VOLTRIM_HARDENED)
  add_test(NAME ship_hardening COMMAND ${shipping_checks} hardening ${PROJECT_SOURCE_DIR}
                                       ${PROJECT_BINARY_DIR})
  set_tests_properties(ship_hardening PROPERTIES SKIP_RETURN_CODE 77)
endif()

add_test(NAME e2e_prometheus_textfile
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/prometheus_e2e.py ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR}/contrib/systemd/voltrim-textfile.service
          ${PROJECT_SOURCE_DIR}/contrib/prometheus/voltrim-rules.yml
          ${PROJECT_SOURCE_DIR}/contrib/grafana/voltrim.json)
# The same road from the exporter unit's command, and over TLS with basic auth.
add_test(NAME e2e_prometheus_exporter
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/prometheus_exporter_e2e.py
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/contrib/systemd/voltrim-exporter.service
          ${PROJECT_SOURCE_DIR}/contrib/prometheus/voltrim-rules.yml
          ${PROJECT_SOURCE_DIR}/contrib/grafana/voltrim.json)
set_tests_properties(ship_install ship_program_libraries ship_systemd_units ship_prometheus_rules
                     e2e_prometheus_textfile
                     e2e_prometheus_exporter PROPERTIES SKIP_RETURN_CODE 77)
# Each binds loopback ports and runs servers: alone, and never past a minute.
set_tests_properties(e2e_prometheus_textfile e2e_prometheus_exporter
                     PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
