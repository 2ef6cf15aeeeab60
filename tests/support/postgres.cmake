# The private PostgreSQL cluster that the shared-store tests use: started once per ctest run as
# the fixture "postgres" (tests that use it name it in FIXTURES_REQUIRED and take the resource
# lock "postgres", as some of them stop and start the server), stopped and removed at the end.
# Tests read the connection string from HALVANE_PG_STATE.
include_guard(GLOBAL)

set(HALVANE_PG_STATE ${CMAKE_BINARY_DIR}/postgres/conninfo CACHE INTERNAL
    "file the test cluster's connection string is written to")
set(HALVANE_PG_SCRIPT ${CMAKE_SOURCE_DIR}/tests/support/pg-cluster.sh CACHE INTERNAL
    "script that sets up, stops, starts and removes the test cluster")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/postgres)

add_test(NAME postgres_cluster_setup COMMAND ${HALVANE_PG_SCRIPT} setup ${HALVANE_PG_STATE})
add_test(NAME postgres_cluster_cleanup COMMAND ${HALVANE_PG_SCRIPT} cleanup ${HALVANE_PG_STATE})
set_tests_properties(postgres_cluster_setup PROPERTIES FIXTURES_SETUP postgres TIMEOUT 120
                     RESOURCE_LOCK postgres)
set_tests_properties(postgres_cluster_cleanup PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 120
                     RESOURCE_LOCK postgres)
