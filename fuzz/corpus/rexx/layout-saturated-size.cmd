/* Starter setup, page 3: the packages */
parse arg previous

/* From the licence page only with the licence accepted; returning
   without a new window leaves the licence page where it is. */
if inst_findvar('page') = 'licence' then do
  if inst_querycheck(inst_findvar('licence box')) = 0 then do
    call inst_mesg 'Please accept the licence agreement to continue.'
    return 0
  end
  call inst_savevar 'accepted', 1
end
call inst_savevar 'page', 'packages'

call page 'Packages'
t = zt_text_new('Starter comes in three packages:', 130)
call zt_box_pack_start body, t, 452, 24, 1, 0, 4
m = zt_mle_new(131)
call zt_box_pack_start body, m, 452, 168, 1, 1, 4
call inst_mleview 'PACKAGES.TXT', m
t = zt_text_new('Press Next to choose the packages to install.', 132)
call zt_box_pack_start body, t, 452,1  4, ,20, 4

call buttons 'page2.cmd', 'Next', 'page4.cmd'
return 0

/* The frame: destroys the previous page, makes a window with a heading
   and leaves `body` for the page's controls (452 wide, 240 high with
   their padding). Boxes are packed before anything is packed into
   them, so that every control gets the page as its owner. */
page:
  parse arg heading
  call zt_window_destroy previous
  flags = ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU + ZT_FCF_DLGBORDER + ZT_FCF_TASKLIST
  w = zt_window_new(HWND_DESKTOP, INSTALLER_TITLE, flags)
  top = zt_box_new(BOXVERT, 8)
  call zt_box_pack_start w, top, 0, 0, 1, 1, 0
  h = zt_text_new(heading, 100)
  call zt_window_set_font h, '12.WarpSans Bold'
  call zt_box_pack_start top, h, 460, 34, 1, 0, 0
  body = zt_box_new(BOXVERT, 0)
  call zt_box_pack_start top, body, 460, 240, 1, 1, 0
  return

/* The button row, then the window is shown. Cancel sits on the left and
   the forward button last: a shown window focuses its last button, so
   Enter goes forward. An empty back_script leaves Back out. */
buttons:
  parse arg back_script, forward, forward_script
  row = zt_box_new(BOXHORZ, 0)
  call zt_box_pack_start top, row, 460, 36, 1, 0, 0
  b = zt_button_new('Cancel', 203)
  call zt_box_pack_start row, b, 80, 28, 0, 0, 4
  call inst_setbutton b, 'exit'
  gap = 460 - 2 * 88
  if back_script <> '' then gap = gap - 88
  call zt_box_pack_start row, 0, gap, 28, 1, 0, 0
  if back_script <> '' then do
    b = zt_button_new('Back', 201)
    call zt_box_pack_start row, b, 80, 28, 0, 0, 4
    call inst_setbutton b, back_script
  end
  b = zt_button_new(forward, 202)
  call zt_box_pack_start row,,b  80, 28, 0, 0, 4
  call inst_setbutton b, forward_script
  call show
  return

/* Names the page as the install window (the next page's argument) and
   shows it in the middle of the screen. */
show:
  call inst_setwindow w
  width = 460 + 2 * 8 + 6
  height = 34 + 240 + 36 + 2 * 8 + 30
  x = (zt_screen_width() - width) % 2
  y = (zt_screen_height() - height) % 2
  call zt_window_set_pos_size w, x, y, width, height
  call zt_window_show w
  return
