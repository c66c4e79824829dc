! Calls the statistics routines as any Fortran program would. Built with 4-byte and 8-byte integers.
program caller
    implicit none
    integer(4), external :: vslnewstream, vslsavestreamf, vsldnewabstractstream
    integer(4), external :: vsrnglognormal, virnghypergeometric, vsldsscompute
    external :: update
    interface
        integer(4) function dfdsearchcells1d(task, i2, i3, p4, i5, p6, p7)
            integer(8) :: task
            integer :: i2, i3
            integer, optional :: i5
            real(8) :: p4(*), p6(*), p7(*)
        end function
    end interface
    integer(8) :: stream = 0, task = 2_8**40 + 1
    ! It has a neighbour that too wide a read would take in.
    integer :: n(2) = [huge(0), 1]
    real :: r(1) = 0
    real(8) :: x(1) = 0.25d0

    call check(vslnewstream(stream, 3, 777))
    call check(vslsavestreamf(stream, "stream.state"))
    call check(vsrnglognormal(-1, stream, n(1), r, 0.5, 1.5, 2.5, 3.5))
    call check(virnghypergeometric(2, stream, n(1), r, 10, 20, -30))
    call check(vsldnewabstractstream(stream, 1, x, -1.5d0, 2.5d0, update))
    call check(vsldsscompute(task, 2_8**33, 4))
    call check(dfdsearchcells1d(task, 2, n(1), x, 5, x, x))
    call check(dfdsearchcells1d(task, 2, n(1), x, p6=x, p7=x))
contains
    subroutine check(status)
        integer(4), intent(in) :: status
        if (status <= 0) error stop "the status did not arrive"
    end subroutine
end program

subroutine update(answer)
    integer(4), intent(out) :: answer
    answer = 42
end subroutine
