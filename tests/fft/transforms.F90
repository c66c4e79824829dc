! A Fortran program written for FFTW. It prints T for each transform that matches the direct sum.
! SINGLE chooses the precision; default integers may have either width.
#ifdef SINGLE
#define FFTW(name) sfftw_/**/name
#define BYTES 4
#else
#define FFTW(name) dfftw_/**/name
#define BYTES 8
#endif

module wisdom_text
    implicit none
    character(len=10000) :: text = ''
contains
    subroutine write_char(c, position)
        character :: c
        integer :: position
        position = position + 1
        text(position:position) = c
    end subroutine

    subroutine read_char(code, position)
        integer :: code, position
        position = position + 1
        code = ichar(text(position:position))
    end subroutine
end module

program transforms
    use wisdom_text
    implicit none
    include 'fftw3.f'
    integer, parameter :: m = 6, n = 5, batch = 3
    real(BYTES) :: signal(m, n, batch), back(m, n, batch), re(m, n, batch), im(m, n, batch)
    complex(BYTES) :: expected(m, n, batch), spectrum(m, n, batch), half(m/2 + 1, n, batch)
    integer(8) :: plan
    integer :: i, success, position

    signal = reshape([(real(mod(i*i, 7) - 2, BYTES), i=1, size(signal))], shape(signal))
    do i = 1, batch
        expected(:, :, i) = cmplx(matmul(matmul(roots(m), signal(:, :, i)), roots(n)), kind=BYTES)
    end do

    success = -1
    call FFTW(init_threads)(success)
    call FFTW(plan_with_nthreads)(2)
    call report('threads', success == 1)

    spectrum = signal
    call FFTW(plan_dft_2d)(plan, m, n, spectrum, spectrum, FFTW_FORWARD, FFTW_ESTIMATE)
    do i = 1, batch
        call FFTW(execute_dft)(plan, spectrum(:, :, i), spectrum(:, :, i))
    end do
    call FFTW(destroy_plan)(plan)
    call report('complex', all(near(spectrum, expected)))

    call FFTW(plan_many_dft_r2c)(plan, 2, [m, n], batch, signal, [m, n], 1, m*n, &
                                 half, [m/2 + 1, n], 1, (m/2 + 1)*n, FFTW_ESTIMATE)
    call FFTW(execute_dft_r2c)(plan, signal, half)
    call FFTW(destroy_plan)(plan)
    call report('real', all(near(half, expected(:m/2 + 1, :, :))))

    back = 0
    call FFTW(plan_guru_split_dft)(plan, 2, [m, n], [1, m], [1, m], 1, [batch], [m*n], [m*n], &
                                   signal, back, re, im, FFTW_ESTIMATE)
    call FFTW(execute_split_dft)(plan, signal, back, re, im)
    call FFTW(destroy_plan)(plan)
    call report('split', all(near(cmplx(re, im, BYTES), expected)))

    call FFTW(plan_guru_r2r)(plan, 2, [m, 1], [1, m], [1, m], 1, [n*batch], [m], [m], &
                             signal, back, [FFTW_DHT, FFTW_DHT], FFTW_ESTIMATE)
    call FFTW(execute_r2r)(plan, signal, back)
    call FFTW(destroy_plan)(plan)
    spectrum(:, :, 1) = cmplx(matmul(roots(m), signal(:, :, 1)), kind=BYTES)
    call report('hartley', all(near(cmplx(back(:, :, 1), kind=BYTES), &
                                    cmplx(spectrum(:, :, 1)%re - spectrum(:, :, 1)%im, kind=BYTES))))

    position = 0
    call FFTW(export_wisdom)(write_char, position)
    success = -1
    position = 0
    call FFTW(import_wisdom)(success, read_char, position)
    call report('wisdom', success == 1)

    ! A negative length, or with 64-bit integers one of which 32 bits would hold only the 4.
    call FFTW(plan_dft_1d)(plan, ibset(4, max(bit_size(m)/2, 31)), spectrum, spectrum, &
                           FFTW_FORWARD, FFTW_ESTIMATE)
    call report('no plan', plan == 0)

contains
    function roots(length)
        integer :: length, j, k
        complex(8) :: roots(length, length)
        roots = reshape([((exp(cmplx(0, -2*acos(-1d0)*j*k/length, 8)), j=0, length - 1), &
                          k=0, length - 1)], [length, length])
    end function

    elemental logical function near(found, wanted)
        complex(BYTES), intent(in) :: found, wanted
        near = abs(found - wanted) < 1000*epsilon(signal)
    end function

    subroutine report(what, holds)
        character(*) :: what
        logical :: holds
        print '(a, l2)', what, holds
    end subroutine
end program
