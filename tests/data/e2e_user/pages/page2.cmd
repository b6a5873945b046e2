/* Install page: choose the packages, then install with progress */
if inst_packages() = 0 then return 0
w = zt_window_new(HWND_DESKTOP, 'Installing', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)
v = zt_box_new(BOXVERT, 4)
call zt_box_pack_start w, v, 0, 0, 1, 1, 0
t = zt_text_new('Preparing', 1)
call zt_box_pack_start v, t, 300, 30, 1, 0, 4
s = zt_slider_new(2)
call zt_box_pack_start v, s, 300, 30, 1, 0, 4
call inst_setwindow w
call inst_setslider s, t
call zt_window_set_pos_size w, 150, 300, 400, 150
call zt_window_show w
call inst_start 'finish.cmd'
return 0
