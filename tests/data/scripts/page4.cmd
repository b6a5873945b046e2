/* Closing page */
parse arg previous
call zt_window_destroy previous
w = zt_window_new(HWND_DESKTOP, 'Complete', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('Installation complete', 1)
call zt_box_pack_start v, t, 300, 40, 1, 1, 4
b = zt_button_new('Finish', 2)
call zt_box_pack_start v, b, 80, 30, 0, 0, 4
call inst_setwindow w
call inst_setbutton b, 'finish.cmd'
call zt_window_set_pos_size w, 50, 50, 400, 200
call zt_window_show w
return 0
