! Checks the Fortran interface against the C interface on the sample data set
! written by metoz_bindings_sample, whose expected.txt holds the C results.
!
!   metoz_f_test DIR
!
! The requests of expected.txt are repeated first and in their order, so that
! the library goes through the same states as when the C results were made.
program metoz_f_test
  use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int16_t, c_int32_t, &
                                         c_int64_t, c_null_char
  use metoz_f
  implicit none

  integer :: failures = 0
  character(len=:), allocatable :: dir

  ! expected.txt
  integer :: npix, nreq
  real(c_float), allocatable :: lat(:), lon(:)
  character(len=32), allocatable :: req_name(:)
  integer, allocatable :: req_parm(:), req_year(:), req_day(:), req_eday(:), req_msec(:)
  integer, allocatable :: req_nfiles(:), req_cor(:)
  integer(c_int32_t), allocatable :: want_value(:, :), want_diff(:, :)
  integer(c_int16_t), allocatable :: want_flag(:, :)

  call read_arguments()
  call read_expected()

  call check_requests_match_c()
  call check_raw_interface()
  call check_low_16_bits()
  call check_long_arrays_are_split()
  call check_strided_arrays()
  call check_failures()
  call check_calendar()
  call check_numerics()
  call check_context_matches_c()
  call check_context_parameters_and_times()
  call check_context_variables()
  call check_context_failures()

  ! The variables of the main program are not saved: release them, so that
  ! a leak check at exit finds nothing.
  deallocate (dir, lat, lon, req_name, req_parm, req_year, req_day, req_eday, req_msec, &
              req_nfiles, req_cor, want_value, want_diff, want_flag)
  if (failures > 0) then
    write (*, '(i0,a)') failures, ' check(s) failed'
    error stop 1
  end if
  write (*, '(a)') 'all checks passed'

contains

  subroutine fail(what)
    character(len=*), intent(in) :: what
    failures = failures + 1
    write (*, '(a,a)') 'FAILED: ', what
  end subroutine fail

  subroutine read_arguments()
    integer :: length
    if (command_argument_count() /= 1) then
      write (*, '(a)') 'usage: metoz_f_test DIR'
      error stop 2
    end if
    call get_command_argument(1, length=length)
    allocate (character(len=length) :: dir)
    call get_command_argument(1, dir)
  end subroutine read_arguments

  subroutine read_expected()
    integer :: u, p, r, ios
    integer(c_int32_t) :: lat_bits, lon_bits
    character(len=16) :: word

    open (newunit=u, file=dir//'/expected.txt', status='old', action='read', iostat=ios)
    if (ios /= 0) then
      write (*, '(a)') 'cannot open '//dir//'/expected.txt'
      error stop 2
    end if
    read (u, *) word, npix
    allocate (lat(npix), lon(npix))
    do p = 1, npix
      read (u, *) lat_bits, lon_bits
      lat(p) = transfer(lat_bits, 0.0_c_float)
      lon(p) = transfer(lon_bits, 0.0_c_float)
    end do
    read (u, *) word, nreq
    allocate (req_name(nreq), req_parm(nreq), req_year(nreq), req_day(nreq), req_eday(nreq), &
              req_msec(nreq), req_nfiles(nreq), req_cor(nreq))
    allocate (want_value(npix, nreq), want_diff(npix, nreq), want_flag(npix, nreq))
    do r = 1, nreq
      read (u, *) req_name(r), req_parm(r), req_year(r), req_day(r), req_eday(r), req_msec(r), &
        req_nfiles(r), req_cor(r)
      do p = 1, npix
        read (u, *) want_value(p, r), want_diff(p, r), want_flag(p, r)
      end do
    end do
    close (u)
  end subroutine read_expected

  ! The file names of request r.
  subroutine files_of(r, f1, f2, f3, fc)
    integer, intent(in) :: r
    character(len=:), allocatable, intent(out) :: f1, f2, f3, fc
    if (req_nfiles(r) == 1) then
      f1 = dir//'/climatology.hdf'
      f2 = ''
      f3 = ''
    else
      f1 = dir//'/nrt_0.hdf'
      f2 = dir//'/nrt_1.hdf'
      f3 = dir//'/nrt_2.hdf'
    end if
    if (req_cor(r) == 1) then
      fc = dir//'/ozone_correction.nc'
    else
      fc = ''
    end if
  end subroutine files_of

  integer function find_request(name) result(r)
    character(len=*), intent(in) :: name
    do r = 1, nreq
      if (req_name(r) == name) return
    end do
    write (*, '(a)') 'expected.txt has no request '//name
    error stop 2
  end function find_request

  ! Compares n results, pixel i against pixel pix(i) of request r, bit for bit.
  subroutine compare(what, r, pix, value, diff, flag)
    character(len=*), intent(in) :: what
    integer, intent(in) :: r, pix(:)
    real(c_float), intent(in) :: value(:), diff(:)
    integer(c_int16_t), intent(in) :: flag(:)
    integer :: i, p
    do i = 1, size(pix)
      p = pix(i)
      if (transfer(value(i), 0_c_int32_t) /= want_value(p, r) .or. &
          transfer(diff(i), 0_c_int32_t) /= want_diff(p, r) .or. flag(i) /= want_flag(p, r)) then
        write (*, '(a,i0,a,g0,1x,g0,1x,i0,a,g0,1x,g0,1x,i0)') 'pixel ', i, ': got ', value(i), &
          diff(i), flag(i), ', want ', transfer(want_value(p, r), 0.0_c_float), &
          transfer(want_diff(p, r), 0.0_c_float), want_flag(p, r)
        call fail(what//' '//trim(req_name(r)))
        return
      end if
    end do
  end subroutine compare

  function all_pixels() result(pix)
    integer :: pix(npix), p
    pix = [(p, p = 1, npix)]
  end function all_pixels

  subroutine check_requests_match_c()
    integer :: r, status
    real(c_float) :: value(npix), diff(npix)
    integer(c_int16_t) :: flag(npix)
    character(len=:), allocatable :: f1, f2, f3, fc
    do r = 1, nreq
      call files_of(r, f1, f2, f3, fc)
      status = metoz_get_ancillary(lat, lon, req_year(r), req_day(r), req_eday(r), req_msec(r), &
                                   f1, f2, f3, fc, req_parm(r), value, diff, flag)
      if (status /= 0) then
        call fail('metoz_get_ancillary '//trim(req_name(r))//': '//metoz_error_message())
        cycle
      end if
      call compare('metoz_get_ancillary', r, all_pixels(), value, diff, flag)
    end do
  end subroutine check_requests_match_c

  ! The bare C interface: 16-bit scalars by value and names that the caller
  ! ends with NUL; the climatology path also takes empty second and third names.
  subroutine check_raw_interface()
    integer :: r
    integer(c_int32_t) :: status
    real(c_float) :: value(npix), diff(npix)
    integer(c_int16_t) :: flag(npix)
    character(len=:), allocatable :: f1, f2, f3, fc
    character(kind=c_char, len=1), parameter :: none = c_null_char
    r = find_request('clim_march')
    call files_of(r, f1, f2, f3, fc)
    status = get_ancillary(lat, lon, int(npix, c_int16_t), int(req_year(r), c_int16_t), &
                           int(req_day(r), c_int16_t), int(req_eday(r), c_int16_t), &
                           int(req_msec(r), c_int32_t), f1//c_null_char, none, none, none, &
                           int(req_parm(r), c_int16_t), value, diff, flag)
    if (status /= 0) then
      call fail('get_ancillary clim_march: '//metoz_error_message())
    else
      call compare('get_ancillary', r, all_pixels(), value, diff, flag)
    end if

    r = find_request('nrt_m_wind_eday')
    call files_of(r, f1, f2, f3, fc)
    status = get_ancillary(lat, lon, int(npix, c_int16_t), int(req_year(r), c_int16_t), &
                           int(req_day(r), c_int16_t), int(req_eday(r), c_int16_t), &
                           int(req_msec(r), c_int32_t), f1//c_null_char, f2//c_null_char, &
                           f3//c_null_char, none, int(req_parm(r), c_int16_t), value, diff, flag)
    if (status /= 0) then
      call fail('get_ancillary nrt_m_wind_eday: '//metoz_error_message())
    else
      call compare('get_ancillary', r, all_pixels(), value, diff, flag)
    end if
  end subroutine check_raw_interface

  ! The wrapper's scalars count by their low 16 bits, as in get_ancillary_.
  subroutine check_low_16_bits()
    integer :: r, status
    real(c_float) :: value(npix), diff(npix)
    integer(c_int16_t) :: flag(npix)
    character(len=:), allocatable :: f1, f2, f3, fc
    r = find_request('clim_march')
    call files_of(r, f1, f2, f3, fc)
    status = metoz_get_ancillary(lat, lon, req_year(r) + 65536, req_day(r) - 65536, &
                                 req_eday(r), req_msec(r), f1, f2, f3, fc, req_parm(r) + 131072, &
                                 value, diff, flag)
    if (status /= 0) then
      call fail('low 16 bits: '//metoz_error_message())
    else
      call compare('low 16 bits', r, all_pixels(), value, diff, flag)
    end if
  end subroutine check_low_16_bits

  ! 40000 pixels do not fit one request (npix is 16-bit).
  subroutine check_long_arrays_are_split()
    integer, parameter :: n = 40000
    integer :: r, i, status
    integer, allocatable :: pix(:)
    real(c_float), allocatable :: big_lat(:), big_lon(:), value(:), diff(:)
    integer(c_int16_t), allocatable :: flag(:)
    character(len=:), allocatable :: f1, f2, f3, fc
    r = find_request('nrt_press')
    call files_of(r, f1, f2, f3, fc)
    pix = [(mod(i - 1, npix) + 1, i = 1, n)]
    big_lat = lat(pix)
    big_lon = lon(pix)
    allocate (value(n), diff(n), flag(n))
    status = metoz_get_ancillary(big_lat, big_lon, req_year(r), req_day(r), req_eday(r), &
                                 req_msec(r), f1, f2, f3, fc, req_parm(r), value, diff, flag)
    if (status /= 0) then
      call fail('40000 pixels: '//metoz_error_message())
    else
      call compare('40000 pixels', r, pix, value, diff, flag)
    end if
  end subroutine check_long_arrays_are_split

  ! Array sections with a stride are passed as copies and copied back; the
  ! elements between them are left alone.
  subroutine check_strided_arrays()
    integer :: r, status
    real(c_float) :: lat2(2 * npix), lon2(2 * npix), value2(2 * npix), diff2(2 * npix)
    integer(c_int16_t) :: flag2(2 * npix)
    character(len=:), allocatable :: f1, f2, f3, fc
    r = find_request('clim_rel_hum')
    call files_of(r, f1, f2, f3, fc)
    lat2 = 0.0
    lon2 = 0.0
    lat2(1::2) = lat
    lon2(1::2) = lon
    value2 = -7.0
    diff2 = -7.0
    flag2 = -7_c_int16_t
    status = metoz_get_ancillary(lat2(1::2), lon2(1::2), req_year(r), req_day(r), req_eday(r), &
                                 req_msec(r), f1, f2, f3, fc, req_parm(r), value2(1::2), &
                                 diff2(1::2), flag2(1::2))
    if (status /= 0) then
      call fail('strided arrays: '//metoz_error_message())
      return
    end if
    call compare('strided arrays', r, all_pixels(), value2(1::2), diff2(1::2), flag2(1::2))
    if (any(value2(2::2) /= -7.0) .or. any(diff2(2::2) /= -7.0) .or. any(flag2(2::2) /= -7)) &
      call fail('strided arrays: elements between the sections were written')
  end subroutine check_strided_arrays

  subroutine check_failures()
    integer :: status
    real(c_float) :: value(npix), diff(npix)
    integer(c_int16_t) :: flag(npix)
    character(len=:), allocatable :: msg

    ! The library's text arrives.
    status = metoz_get_ancillary(lat, lon, 2024, 60, 60, 0, dir//'/missing.hdf', '', '', '', &
                                 METOZ_Z_WIND, value, diff, flag)
    msg = metoz_error_message()
    if (status /= -1 .or. index(msg, 'missing.hdf') == 0) &
      call fail('missing climatology file: status and text "'//msg//'"')

    ! A missing third name is refused by the library.
    flag = 3
    status = metoz_get_ancillary(lat, lon, 2024, 60, 60, 0, dir//'/nrt_0.hdf', &
                                 dir//'/nrt_1.hdf', '  ', '', METOZ_PRESS, value, diff, flag)
    if (status /= -1 .or. any(flag /= 3)) call fail('blank third name: not refused')

    ! A failure that writes no text leaves none, not the earlier one; the
    ! flags are preset to -1 before the parameter code is refused.
    status = metoz_get_ancillary(lat, lon, 2024, 60, 60, 0, dir//'/climatology.hdf', '', '', '', &
                                 6, value, diff, flag)
    msg = metoz_error_message()
    if (status /= -1 .or. any(flag /= -1) .or. len(msg) /= 0) &
      call fail('parameter code 6: status, flags or stale text "'//msg//'"')

    ! Arrays of different sizes are refused before any request.
    flag = 3
    status = metoz_get_ancillary(lat, lon(1:npix - 1), 2024, 60, 60, 0, dir//'/climatology.hdf', &
                                 '', '', '', METOZ_Z_WIND, value, diff, flag)
    msg = metoz_error_message()
    if (status /= -1 .or. index(msg, 'metoz_get_ancillary: ') /= 1 .or. any(flag /= 3)) &
      call fail('arrays of different sizes: status, flags or text "'//msg//'"')

    ! No pixels: the file is still read, so a missing one still fails.
    status = metoz_get_ancillary(lat(1:0), lon(1:0), 2024, 60, 60, 0, dir//'/missing.hdf', '', '', &
                                 '', METOZ_Z_WIND, value(1:0), diff(1:0), flag(1:0))
    if (status /= -1) call fail('no pixels, missing file: not refused')
    status = metoz_get_ancillary(lat(1:0), lon(1:0), 2024, 60, 60, 0, dir//'/climatology.hdf', '', &
                                 '', '', METOZ_Z_WIND, value(1:0), diff(1:0), flag(1:0))
    if (status /= 0) call fail('no pixels: '//metoz_error_message())
  end subroutine check_failures

  subroutine check_calendar()
    type :: julian_case
      real(c_double) :: date, time, jday
    end type julian_case
    type(julian_case), parameter :: jcases(*) = [ &
      julian_case(19000101.0d0, 0.0d0, 2415020.5d0), &
      julian_case(20000101.0d0, 120000.0d0, 2451545.0d0), &
      julian_case(20240301.0d0, 0.0d0, 2460370.5d0), &
      julian_case(20230301.0d0, 0.0d0, 2460004.5d0), &
      julian_case(20240101.0d0, 235959.999d0, 2460310.5d0 + 86399.999d0 / 86400.0d0)]
    ! day, year, month, day of month
    integer(c_int16_t), parameter :: gcases(4, 4) = reshape(int([ &
      60, 2024, 2, 29, &
      60, 2023, 3, 1, &
      366, 2024, 12, 31, &
      335, 2023, 12, 1], c_int16_t), [4, 4])
    real(c_double) :: jday
    integer(c_int16_t) :: month, mday
    integer :: i
    character(len=80) :: text

    do i = 1, size(jcases)
      call julian([jcases(i)%date, jcases(i)%time], jday)
      if (abs(jday - jcases(i)%jday) > 1.0d-8) then
        write (text, '(a,f11.1,1x,f11.3,a,f0.9)') 'julian ', jcases(i)%date, jcases(i)%time, ' = ', jday
        call fail(trim(text))
      end if
    end do
    do i = 1, size(gcases, 2)
      call gregor(gcases(1, i), gcases(2, i), month, mday)
      if (month /= gcases(3, i) .or. mday /= gcases(4, i)) then
        write (text, '(a,i0,1x,i0,a,i0,1x,i0)') 'gregor ', gcases(1, i), gcases(2, i), ' = ', month, mday
        call fail(trim(text))
      end if
    end do
  end subroutine check_calendar

  ! Argument order and by-address passing of the numerical routines, on
  ! cases whose results are known exactly.
  subroutine check_numerics()
    real(c_float) :: out(4), diff(4), work(4)
    integer(c_int32_t) :: bad
    ! A cell across the dateline: corner 1 at 179E, corner 3 at 179W; the
    ! point at 179.5W lies three quarters of the way from corner 1 to 3.
    real(c_float), parameter :: dl_lat(4) = [10.0, 0.0, 0.0, 10.0], dl_lon(4) = [179.0, 179.0, -179.0, -179.0]
    ! A 10-degree cell and its centre.
    real(c_float), parameter :: c_lat(4) = [10.0, 0.0, 0.0, 10.0], c_lon(4) = [20.0, 20.0, 10.0, 10.0]
    real(c_float), parameter :: centre(2) = [5.0, 15.0]

    ! timeint: weights by the other offset's magnitude; diff |x1 - x2|.
    out = -1.0
    diff = -1.0
    call timeint([10.0_c_float], [20.0_c_float], -0.25d0, 0.75d0, 1, 1, [-40.0, 40.0], [6.0], &
                 out, diff, 1, 1)
    if (out(1) /= 12.5 .or. diff(1) /= 10.0) call fail('timeint: offsets -0.25 and 0.75')
    ! Two sets of one value with a leading dimension of 3: elements 1 and 4.
    out = -1.0
    diff = -1.0
    call timeint([1.0_c_float, 2.0_c_float], [3.0_c_float, 4.0_c_float], 0.0d0, 1.0d0, 1, 2, &
                 [-40.0, 40.0], [6.0, 6.0], out, diff, 3, 1)
    if (any(out /= [1.0, -1.0, -1.0, 2.0]) .or. any(diff /= [2.0, -1.0, -1.0, 2.0])) &
      call fail('timeint: two sets, leading dimension 3')

    out = -1.0
    bad = -1
    call spaceint([5.0_c_float, -179.5_c_float], dl_lat, dl_lon, [0.0, 0.0, 4.0, 4.0], 4, 1, &
                  [-40.0, 40.0], [6.0], out, bad)
    if (abs(out(1) - 3.0) > 1.0e-5 .or. bad /= 0) call fail('spaceint: cell across the dateline')
    out = -1.0
    bad = -1
    call spaceint(centre, c_lat, c_lon, [50.0, 50.0, 50.0, 50.0], 4, 1, [-40.0, 40.0], [6.0], &
                  out, bad)
    if (out(1) /= 6.0 .or. bad /= 1) call fail('spaceint: four corners out of range')

    ! Space at both times, then time: 2 and 12 blended 3:1; the range may
    ! come in either order.
    out = -1.0
    diff = -1.0
    bad = -1
    call dataintp(centre, c_lat, c_lon, [1.0, 2.0, 3.0, 2.0], 0.25d0, [11.0, 12.0, 13.0, 12.0], &
                  0.75d0, 4, 1, [40.0, -40.0], [6.0], INTERP_SPACE_TIME, work, out, diff, bad, 1, 1)
    if (abs(out(1) - 4.5) > 1.0e-5 .or. abs(diff(1) - 10.0) > 1.0e-5 .or. bad /= 0) &
      call fail('dataintp: INTERP_SPACE_TIME')
    out = -1.0
    diff = -1.0
    bad = -1
    call dataintp(centre, c_lat, c_lon, [1.0, 2.0, 3.0, 2.0], 0.25d0, [11.0, 12.0, 13.0, 12.0], &
                  0.75d0, 4, 1, [40.0, -40.0], [6.0], INTERP_SPACE, work, out, diff, bad, 1, 1)
    if (abs(out(1) - 2.0) > 1.0e-5 .or. diff(1) /= 0.0 .or. bad /= 0) &
      call fail('dataintp: INTERP_SPACE')
  end subroutine check_numerics

  ! The instant of request r as the context takes it: a time before noon
  ! belongs to eday, which lies in the next year when it is below day.
  subroutine instant_of(r, year, day)
    integer, intent(in) :: r
    integer, intent(out) :: year, day
    year = req_year(r)
    day = req_day(r)
    if (req_eday(r) /= day .and. req_msec(r) < 43200000) then
      if (day > req_eday(r)) year = year + 1
      day = req_eday(r)
    end if
  end subroutine instant_of

  ! The files of request r for the context, the three analyses in reverse
  ! order (the context takes any order).
  function context_files(r) result(files)
    integer, intent(in) :: r
    character(len=4096), allocatable :: files(:)
    if (req_nfiles(r) == 1) then
      files = [character(len=4096) :: dir//'/climatology.hdf']
    else
      files = [character(len=4096) :: dir//'/nrt_2.hdf', dir//'/nrt_1.hdf', &
               dir//'/nrt_0.hdf']
    end if
  end function context_files

  function correction_of(r) result(fc)
    integer, intent(in) :: r
    character(len=:), allocatable :: fc
    fc = ''
    if (req_cor(r) == 1) fc = dir//'/ozone_correction.nc'
  end function correction_of

  ! Every request of expected.txt through a context of two threads gives
  ! the bits of get_ancillary.
  subroutine check_context_matches_c()
    type(metoz_context) :: ctx
    integer :: r, status, year, day
    real(c_float) :: value(npix, 1), diff(npix, 1)
    integer(c_int16_t) :: flag(npix, 1)
    if (metoz_context_new(ctx, threads=2) /= METOZ_OK) then
      call fail('metoz_context_new: '//metoz_context_message(ctx))
      return
    end if
    do r = 1, nreq
      call instant_of(r, year, day)
      status = metoz_sample(ctx, [req_parm(r)], year, day, req_msec(r), context_files(r), lat, &
                            lon, value, diff, flag, correction=correction_of(r))
      if (status /= METOZ_OK) then
        call fail('metoz_sample '//trim(req_name(r))//': '//metoz_context_message(ctx))
        cycle
      end if
      if (len(metoz_context_message(ctx)) /= 0) call fail('a message after a success')
      call compare('metoz_sample', r, all_pixels(), value(:, 1), diff(:, 1), flag(:, 1))
    end do
    call metoz_context_free(ctx)
  end subroutine check_context_matches_c

  logical function same_bits(a, b)
    real(c_float), intent(in) :: a(:), b(:)
    same_bits = all(transfer(a, 0_c_int32_t, size(a)) == transfer(b, 0_c_int32_t, size(b)))
  end function same_bits

  ! Several parameters in one request answer as each alone; a granule of
  ! scan lines with one offset a line answers as the same pixels with
  ! per-pixel offsets, and each line as a request at its own instant;
  ! strided sections are read and written in place.
  subroutine check_context_parameters_and_times()
    integer, parameter :: params(3) = [METOZ_PRESS, METOZ_OZONE, METOZ_REL_HUM]
    integer, parameter :: nx = 4, ny = 3
    type(metoz_context) :: ctx
    character(len=4096), allocatable :: files(:)
    real(c_float) :: value(npix, 3), diff(npix, 3), one_value(npix, 1), one_diff(npix, 1)
    integer(c_int16_t) :: flag(npix, 3), one_flag(npix, 1)
    real(c_float) :: glat(nx, ny), glon(nx, ny), gvalue(nx, ny, 2), gdiff(nx, ny, 2)
    real(c_float) :: pvalue(nx, ny, 2), pdiff(nx, ny, 2), lvalue(nx, 1, 2), ldiff(nx, 1, 2)
    integer(c_int16_t) :: gflag(nx, ny, 2), pflag(nx, ny, 2), lflag(nx, 1, 2)
    real(c_double) :: line_offset(ny), pixel_offset(nx, ny)
    real(c_float) :: lat2(2 * npix), lon2(2 * npix), value2(2 * npix, 1), diff2(2 * npix, 1)
    integer(c_int16_t) :: flag2(2 * npix, 1)
    integer :: k, j, status

    if (metoz_context_new(ctx, threads=1, memory_budget=64_c_int64_t * 1024 * 1024) /= METOZ_OK) then
      call fail('metoz_context_new: '//metoz_context_message(ctx))
      return
    end if
    files = context_files(find_request('nrt_press'))
    status = metoz_sample(ctx, params, 2024, 60, 10800000, files, lat, lon, value, diff, flag, &
                          correction=dir//'/ozone_correction.nc')
    if (status /= METOZ_OK) call fail('three parameters: '//metoz_context_message(ctx))
    do k = 1, 3
      status = metoz_sample(ctx, [params(k)], 2024, 60, 10800000, files, lat, lon, one_value, &
                            one_diff, one_flag, correction=dir//'/ozone_correction.nc')
      if (status /= METOZ_OK) call fail('one parameter: '//metoz_context_message(ctx))
      if (.not. same_bits(value(:, k), one_value(:, 1)) .or. &
          .not. same_bits(diff(:, k), one_diff(:, 1)) .or. any(flag(:, k) /= one_flag(:, 1))) &
        call fail('three parameters: not as each alone')
    end do

    ! Lines one hour apart from 02:00, each of nx pixels of expected.txt.
    do j = 1, ny
      do k = 1, nx
        glat(k, j) = lat(mod((j - 1) * nx + k - 1, npix) + 1)
        glon(k, j) = lon(mod((j - 1) * nx + k - 1, npix) + 1)
      end do
      line_offset(j) = 3600.0d0 * (j - 1)
      pixel_offset(:, j) = line_offset(j)
    end do
    status = metoz_sample(ctx, [METOZ_PRESS, METOZ_M_WIND], 2024, 60, 7200000, files, glat, glon, &
                          gvalue, gdiff, gflag, line_offset=line_offset)
    if (status /= METOZ_OK) call fail('line offsets: '//metoz_context_message(ctx))
    status = metoz_sample(ctx, [METOZ_PRESS, METOZ_M_WIND], 2024, 60, 7200000, files, glat, glon, &
                          pvalue, pdiff, pflag, time_offset=pixel_offset)
    if (status /= METOZ_OK) call fail('pixel offsets: '//metoz_context_message(ctx))
    if (.not. same_bits(reshape(gvalue, [nx * ny * 2]), reshape(pvalue, [nx * ny * 2])) .or. &
        .not. same_bits(reshape(gdiff, [nx * ny * 2]), reshape(pdiff, [nx * ny * 2])) .or. &
        any(gflag /= pflag)) call fail('line offsets: not as the same per-pixel offsets')
    do j = 1, ny
      status = metoz_sample(ctx, [METOZ_PRESS, METOZ_M_WIND], 2024, 60, 7200000 + 3600000 * (j - 1), &
                            files, glat(:, j:j), glon(:, j:j), lvalue, ldiff, lflag)
      if (status /= METOZ_OK) call fail('one line: '//metoz_context_message(ctx))
      if (.not. same_bits(reshape(lvalue, [nx * 2]), reshape(gvalue(:, j:j, :), [nx * 2])) .or. &
          .not. same_bits(reshape(ldiff, [nx * 2]), reshape(gdiff(:, j:j, :), [nx * 2])) .or. &
          any(lflag /= gflag(:, j:j, :))) call fail('line offsets: a line not at its own instant')
    end do

    lat2 = 0.0
    lon2 = 0.0
    lat2(1::2) = lat
    lon2(1::2) = lon
    value2 = -7.0
    diff2 = -7.0
    flag2 = -7_c_int16_t
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 60, 10800000, files, lat2(1::2), lon2(1::2), &
                          value2(1::2, :), diff2(1::2, :), flag2(1::2, :))
    if (status /= METOZ_OK) then
      call fail('strided sections: '//metoz_context_message(ctx))
    else
      call compare('strided sections', find_request('nrt_press'), all_pixels(), value2(1::2, 1), &
                   diff2(1::2, 1), flag2(1::2, 1))
      if (any(value2(2::2, 1) /= -7.0) .or. any(flag2(2::2, 1) /= -7)) &
        call fail('strided sections: elements between them were written')
    end if
    call metoz_context_free(ctx)
  end subroutine check_context_parameters_and_times

  ! A CF netCDF file with two pressures: the library reads msl unless the
  ! context names sp, which lies 1 hPa above it.
  subroutine check_context_variables()
    type(metoz_context) :: ctx, named, wrong
    character(len=len(dir) + 8) :: cf(1)
    real(c_float) :: msl(npix, 1), sp(npix, 1), diff(npix, 1)
    integer(c_int16_t) :: flag(npix, 1), flag_sp(npix, 1)
    integer :: status
    character(len=:), allocatable :: msg
    cf(1) = dir//'/cf.nc'
    status = metoz_context_new(ctx)
    if (status == METOZ_OK) status = metoz_context_new(named, var_params=[METOZ_PRESS], &
                                                       var_names=['sp  '])
    if (status == METOZ_OK) status = metoz_context_new(wrong, var_params=[METOZ_PRESS], &
                                                       var_names=['nosuch'])
    if (status /= METOZ_OK) then
      call fail('metoz_context_new with variables')
      return
    end if
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 75, 10800000, cf, lat, lon, msl, diff, flag)
    if (status /= METOZ_OK) call fail('cf.nc: '//metoz_context_message(ctx))
    status = metoz_sample(named, [METOZ_PRESS], 2024, 75, 10800000, cf, lat, lon, sp, diff, flag_sp)
    if (status /= METOZ_OK) call fail('cf.nc, sp: '//metoz_context_message(named))
    if (any(flag /= 0) .or. any(flag_sp /= 0) .or. any(abs(sp(:, 1) - msl(:, 1) - 1.0) > 1.0e-3)) &
      call fail('cf.nc: sp is not read for press')
    status = metoz_sample(wrong, [METOZ_PRESS], 2024, 75, 10800000, cf, lat, lon, sp, diff, flag)
    msg = metoz_context_message(wrong)
    if (status /= METOZ_ERR_FORMAT .or. index(msg, '"nosuch"') == 0) &
      call fail('a named variable the file lacks: status or text "'//msg//'"')
    call metoz_context_free(ctx)
    call metoz_context_free(named)
    call metoz_context_free(wrong)
  end subroutine check_context_variables

  ! Statuses and messages: the library's, and the wrapper's own for arrays
  ! of the wrong size, which are refused before any request.
  subroutine check_context_failures()
    type(metoz_context) :: ctx, never
    real(c_float) :: value(npix, 2), diff(npix, 2), glat(2, 2), gvalue(2, 2, 1), gdiff(2, 2, 1)
    integer(c_int16_t) :: flag(npix, 2), gflag(2, 2, 1)
    character(len=len(dir) + 16) :: files(3)
    integer :: status
    character(len=:), allocatable :: msg

    files = [character(len=len(dir) + 16) :: dir//'/nrt_0.hdf', dir//'/nrt_1.hdf', &
             dir//'/nrt_2.hdf']
    status = metoz_sample(never, [METOZ_PRESS], 2024, 60, 0, files, lat, lon, value(:, 1:1), &
                          diff(:, 1:1), flag(:, 1:1))
    msg = metoz_context_message(never)
    if (status /= METOZ_ERR_ARGUMENT .or. index(msg, 'not made') == 0) &
      call fail('a context never made: not refused')
    status = metoz_context_new(ctx, threads=-1)
    msg = metoz_context_message(ctx)
    if (status /= METOZ_ERR_ARGUMENT .or. index(msg, 'threads') == 0) &
      call fail('threads -1: not refused')
    status = metoz_context_new(ctx, var_params=[7], var_names=['u10'])
    if (status /= METOZ_ERR_ARGUMENT) call fail('variable of parameter 7: not refused')
    if (metoz_context_new(ctx) /= METOZ_OK) then
      call fail('metoz_context_new: '//metoz_context_message(ctx))
      return
    end if

    ! The library's statuses, each with its text.
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 60, 0, [dir//'/missing.hdf'], lat, lon, &
                          value(:, 1:1), diff(:, 1:1), flag(:, 1:1))
    msg = metoz_context_message(ctx)
    if (status /= METOZ_ERR_FILE .or. index(msg, 'missing.hdf') == 0) &
      call fail('a missing file: status or text "'//msg//'"')
    msg = metoz_status_text(status)
    if (msg == '') call fail('metoz_status_text: no text for a file error')
    if (msg == metoz_status_text(METOZ_OK)) call fail('metoz_status_text: a file error reads as success')
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 61, 0, files, lat, lon, value(:, 1:1), &
                          diff(:, 1:1), flag(:, 1:1))
    if (status /= METOZ_ERR_TIME) call fail('an instant after the files: not METOZ_ERR_TIME')
    status = metoz_sample(ctx, [METOZ_PRESS, 6], 2024, 60, 0, files, lat, lon, value, diff, flag)
    if (status /= METOZ_ERR_ARGUMENT) call fail('parameter code 6: not METOZ_ERR_ARGUMENT')

    ! The wrapper's: the results left as they were.
    flag = 3
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 60, 0, files, lat, lon(1:npix - 1), &
                          value(:, 1:1), diff(:, 1:1), flag(:, 1:1))
    msg = metoz_context_message(ctx)
    if (status /= METOZ_ERR_ARGUMENT .or. index(msg, 'metoz_sample: lon has ') /= 1 .or. &
        any(flag /= 3)) call fail('lon of another size: status, flags or text "'//msg//'"')
    status = metoz_sample(ctx, [METOZ_PRESS, METOZ_OZONE], 2024, 60, 0, files, lat, lon, &
                          value(:, 1:1), diff(:, 1:1), flag(:, 1:1))
    if (status /= METOZ_ERR_ARGUMENT .or. any(flag /= 3)) &
      call fail('one column of results for two parameters: not refused')
    glat = 0.0
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 60, 0, files, glat, glat, gvalue, gdiff, &
                          gflag, line_offset=[0.0d0, 1.0d0, 2.0d0])
    msg = metoz_context_message(ctx)
    if (status /= METOZ_ERR_ARGUMENT .or. index(msg, 'line_offset') == 0) &
      call fail('three line offsets for two lines: not refused')
    ! A success clears the message; no pixels is a request all the same.
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 60, 0, files, lat(1:0), lon(1:0), &
                          value(1:0, 1:1), diff(1:0, 1:1), flag(1:0, 1:1))
    msg = metoz_context_message(ctx)
    if (status /= METOZ_OK .or. len(msg) /= 0) call fail('no pixels: '//msg)
    status = metoz_sample(ctx, [METOZ_PRESS], 2024, 60, 0, [dir//'/missing.hdf'], lat(1:0), &
                          lon(1:0), value(1:0, 1:1), diff(1:0, 1:1), flag(1:0, 1:1))
    if (status /= METOZ_ERR_FILE) call fail('no pixels, a missing file: not refused')
    call metoz_context_free(ctx)
    call metoz_context_free(ctx)  ! a second time: nothing to release
  end subroutine check_context_failures

end program metoz_f_test
