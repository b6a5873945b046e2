/* Welcome page: a text and a Next button that runs page2.cmd */
w = zt_window_new(HWND_DESKTOP, 'Welcome', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('Welcome to' INSTALLER_TITLE, 1)
call zt_box_pack_start v, t, 300, 40, 1, 1, 4
n = zt_button_new('Next', 2)
call zt_box_pack_start v, n, 80, 30, 0, 0, 4
call inst_setwindow w
call inst_setbutton n, 'page2.cmd'
call zt_window_set_pos_size w, 100, 400, 400, 200
call zt_window_show w
return 0
