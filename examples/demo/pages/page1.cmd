/* Skyline Editor/2 setup, page 1 of 6: welcome */
parse arg previous

/* Coming back from the licence page: keep what the user checked there. */
if inst_findvar('page') = 'licence' then
  call inst_savevar 'licence', inst_querycheck(inst_findvar('licence box'))
call inst_savevar 'page', 'welcome'

call page_window 'Welcome'
t = zt_text_new('Welcome to' INSTALLER_TITLE'.', 110)
call zt_window_set_font t, '12.WarpSans'
call put t, 440, 30, 1, 0, 4
t = zt_text_new('This program installs Skyline Editor/2' INSTALLER_VERSION', the vector drawing',
  'program for OS/2 Presentation Manager, on your computer.', 111)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call put t, 440, 50, 1, 0, 4
t = zt_text_new('Setup will ask you to accept the licence, to choose the packages and the',
  'directory, and then copy the files. It can add Skyline Editor/2 to your desktop',
  'and to CONFIG.SYS.', 112)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call put t, 440, 70, 1, 0, 4
t = zt_text_new('Willkommen · Bienvenue · Välkommen · Benvenuto · Bienvenido · Velkommen', 114)
call zt_window_set_color t, ZT_CLR_DARKBLUE, ZT_CLR_PALEGRAY
call put t, 440, 24, 1, 0, 4
t = zt_text_new('Please close other programs before you continue. Press Next to go on.', 113)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call put t, 440, 114, 1, 1, 4

call button_row '', 'Next', 'page2.cmd'
call show_page
return 0

/* The page frame: the setup bitmap on the left, a heading and the page's
   controls on the right (in `right`, packed by `put`). Every page's
   controls fit into 450 x 370, so every page has the same size. */
page_window:
  parse arg heading
  call zt_window_destroy previous
  flags = ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU + ZT_FCF_DLGBORDER + ZT_FCF_TASKLIST
  w = zt_window_new(HWND_DESKTOP, INSTALLER_TITLE, flags)
  outer = zt_box_new(BOXHORZ, 8)
  call zt_box_pack_start w, outer, 0, 0, 1, 1, 0
  left = zt_box_new(BOXVERT, 0)
  call zt_box_pack_start outer, left, 108, 370, 0, 1, 0
  pic = zt_bitmap_new(100)
  call zt_window_set_bitmap pic, 2001
  call zt_box_pack_start left, pic, 100, 275, 0, 0, 4
  call zt_box_pack_start left, zt_text_new('', 0), 100, 79, 0, 1, 4
  right = zt_box_new(BOXVERT, 0)
  call zt_box_pack_start outer, right, 450, 370, 1, 1, 0
  h = zt_text_new(heading, 100)
  call zt_window_set_font h, '14.WarpSans Bold'
  call zt_window_set_color h, ZT_CLR_DARKBLUE, ZT_CLR_PALEGRAY
  call put h, 440, 30, 1, 0, 4
  return

/* Back (when a script is given), the forward button and Cancel. The row
   goes into the page before its buttons, which so get the page as their
   owner. */
button_row:
  parse arg back_script, forward, forward_script
  row = zt_box_new(BOXHORZ, 0)
  call put row, 440, 36, 1, 0, 0
  call zt_box_pack_start row, 0, 10, 30, 1, 0, 0
  if back_script <> '' then do
    b = zt_button_new('Back', 201)
    call zt_box_pack_start row, b, 80, 28, 0, 0, 4
    call inst_setbutton b, back_script
  end
  b = zt_button_new(forward, 202)
  call zt_box_pack_start row, b, 80, 28, 0, 0, 4
  call inst_setbutton b, forward_script
  b = zt_button_new('Cancel', 203)
  call zt_box_pack_start row, b, 80, 28, 0, 0, 4
  call inst_setbutton b, 'exit'
  return

put:
  parse arg item, item_width, item_height, item_hsize, item_vsize, item_pad
  call zt_box_pack_start right, item, item_width, item_height, item_hsize, item_vsize, item_pad
  return

show_page:
  width = 2 * 8 + 108 + 450 + 6
  height = 2 * 8 + 370 + 30
  call inst_setwindow w
  x = (zt_screen_width() - width) % 2
  y = (zt_screen_height() - height) % 2
  call zt_window_set_pos_size w, x, y, width, height
  call zt_window_show w
  return
