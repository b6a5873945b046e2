/* Progress: the chosen path, then the install worker */
parse arg previous
call inst_updateentry inst_querytext(inst_findvar('path entry'))
call zt_window_destroy previous
w = zt_window_new(HWND_DESKTOP, 'Installing', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('', 20)
call zt_box_pack_start v, t, 300, 30, 1, 0, 4
s = zt_slider_new(21)
call zt_box_pack_start v, s, 300, 30, 1, 0, 4
call zt_window_set_pos_size w, 50, 50, 400, 150
call zt_window_show w
call inst_setwindow w
call inst_setslider s, t
call inst_start 'page4.cmd'
return 0
