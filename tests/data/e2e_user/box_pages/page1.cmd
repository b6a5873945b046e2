/* A welcome window with a message box over it, then the end */
w = zt_window_new(HWND_DESKTOP, 'Welcome', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('Welcome to' INSTALLER_TITLE, 1)
call zt_box_pack_start v, t, 300, 40, 1, 1, 4
call zt_window_set_pos_size w, 100, 400, 400, 200
call zt_window_show w
call inst_mesg 'Read me first'
call inst_exit
return 0
