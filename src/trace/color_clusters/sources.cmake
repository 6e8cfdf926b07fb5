# Compiled into pictaro_trace by the tracer's own CMakeLists.txt.
set(PICTARO_COLOR_CLUSTER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cluster_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/container.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
)
