! A first Fortran program: a matrix product, a linear system and a complex dot product, each checked.
!
! Built from the top of the clone after scripts/demo, with a run path that holds from any folder:
!
!     gfortran examples/first.f90 -L build/demo/lib -Wl,-rpath,"$PWD/build/demo/lib" -lzeb_rt \
!         -o build/demo/first-fortran
!
! With -fdefault-integer-8 it works with 64-bit integers.
program first
    use, intrinsic :: iso_c_binding, only: c_int
    implicit none
    integer, parameter :: dp = kind(1d0)
    integer(c_int), parameter :: ZEB_INTERFACE_ILP64 = 1
    character(200) :: version

    ! The setters have C linkage only: this one takes its code by reference, and returns the code
    ! in force.
    interface
        integer(c_int) function zeb_set_interface_layer(code) bind(C, name='zeb_set_interface_layer')
            import :: c_int
            integer(c_int), intent(in) :: code
        end function
    end interface

    if (bit_size(0) == 64) then
        ! Before any other call: the library cannot see how the program was compiled.
        if (zeb_set_interface_layer(ZEB_INTERFACE_ILP64) /= ZEB_INTERFACE_ILP64) error stop 'ILP64'
    end if
    call zeb_get_version_string(version)
    print '(a, i0, 2a)', 'Fortran, ', bit_size(0), '-bit integers: ', trim(version)
    call multiply()
    call solve()
    call dot()

contains

    subroutine show(title, values, expected)
        character(*), intent(in) :: title
        real(dp), intent(in) :: values(:)
        integer, intent(in) :: expected(:)

        write (*, '(2x, a, t27, *(:, 1x, f0.1))', advance='no') title, values
        if (.not. all(abs(values - expected) < 1d-12)) error stop 'WRONG'
        print '(a)', '  (correct)'
    end subroutine

    subroutine multiply()
        real(dp) :: a(2, 2), b(2, 2), c(2, 2)

        a = reshape([1, 2, 3, 4], [2, 2], order=[2, 1])
        b = reshape([5, 6, 7, 8], [2, 2], order=[2, 1])
        call dgemm('No transpose', 'No transpose', 2, 2, 2, 1d0, a, 2, b, 2, 0d0, c, 2)
        call show('dgemm: A B =', [transpose(c)], [19, 22, 43, 50])
    end subroutine

    subroutine solve()
        real(dp) :: a(3, 3), x(3)
        integer :: pivots(3), info

        a = reshape([2, 1, -1, -3, -1, 2, -2, 1, 2], [3, 3], order=[2, 1])
        x = [8, -11, -3]
        call dgesv(3, 1, a, 3, pivots, x, 3, info)
        if (info /= 0) error stop 'dgesv failed'
        call show('dgesv: x =', x, [2, 3, -1])
        ! Wrong unless the back end writes integers of the program's width.
        call show('dgesv: pivots =', real(pivots, dp), [2, 3, 3])
    end subroutine

    ! The library's complex functions take the address of their result first, which is not how
    ! gfortran calls a function. So call them as subroutines.
    subroutine dot()
        complex(dp) :: x(2), y(2), z

        x = [(1, 2), (3, 4)]
        y = [(5, 6), (7, 8)]
        call zdotc(z, 2, x, 1, y, 1)
        call show('zdotc: re, im =', [z%re, z%im], [70, -8])
    end subroutine

end program
