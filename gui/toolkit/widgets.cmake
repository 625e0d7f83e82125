# The label, the dial and the "GUI Scaling" menu, added to the toolkit
# library. The dial times scroll acceleration with the platform's Mach clock.
target_sources(quillon_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/label.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scale_menu.cpp
)
target_link_libraries(quillon_toolkit PUBLIC quillon_platform)
